// The test fixture itself: an application that did not start, or that an
// error box halted, fails the test at once with the reason instead of
// waiting for a message for ever in its idle event.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "framework/framework.h"
#include "framework/tests/frameworktesting.h"

namespace {

class UnstartedApplication : public SoftwareFrameworkTest
{
  protected:
    /// The failures that two frames record, without failing this test.
    std::vector<std::string> FramesFailures()
    {
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            RunFrame(20);
            RunFrame(20);
        }
        std::vector<std::string> failures;
        for (int i = 0; i < results.size(); ++i)
            failures.emplace_back(results.GetTestPartResult(i).message());
        return failures;
    }
};

TEST_F(UnstartedApplication, AHaltedOneFailsItsFirstFrameWithTheErrorBox)
{
    ASSERT_TRUE(Start("<Config><Debug/></Config>"));
    ASSERT_TRUE(Framework().halt);
    const std::vector<std::string> failures = FramesFailures();
    ASSERT_EQ(failures.size(), 1u) << "one failure, not one per frame";
    EXPECT_NE(failures[0].find("the application halted"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("error box: 'level' attribute not found in 'Debug' section"),
              std::string::npos)
        << failures[0];
    EXPECT_TRUE(app_.steps.empty()) << "no frame ran";
}

TEST_F(UnstartedApplication, AnEngineThatDoesNotStartFailsTheStartAndEveryFrame)
{
    static const FrameworkPluginAttach kRefusing[] = {{"Refusing", [] { return false; }}};
    FrameworkSetPluginAttaches(kRefusing, 1);
    const ::testing::AssertionResult started = Start("<Config/>");
    EXPECT_FALSE(started);
    EXPECT_NE(std::string(started.message()).find("did not start"), std::string::npos) << started.message();
    const std::vector<std::string> failures = FramesFailures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("the application did not start"), std::string::npos) << failures[0];
}

} // namespace
