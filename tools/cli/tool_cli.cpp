/*
 * Puts the command-line classes of the tools on top of CLI11, and ends each tool with a status its
 * caller can rely on. The root App owns the CLI11 parser; Option and subcommand App objects only
 * point into it, and are themselves kept by the App that made them, so the pointers handed out
 * stay usable only while that App lives. A tool declares its options first, then calls Parse,
 * which fills the bound variables or sets an exit status. Run encloses all of this, passing the
 * tool's result through Finish and turning std::bad_alloc into a status too.
 */
#include "tools/cli/tool_cli.h"
#include "tools/cli/tool_output.h"

#include <CLI/CLI.hpp>

#include "platform/win32/wholefile.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <sstream>

namespace ToolCli {

namespace {

Validator Wrap(CLI::Validator check)
{
    return Validator(std::make_shared<const CLI::Validator>(std::move(check)));
}

} // namespace

Validator::Validator(std::shared_ptr<const CLI::Validator> check) : check_(std::move(check))
{
}

template <typename T> Validator Range(T min, T max)
{
    return Wrap(CLI::Range(min, max));
}

// The template body is visible only here, so a further value type needs its own instantiation line
// or the tool fails to link.
template Validator Range(int, int);
template Validator Range(unsigned, unsigned);
template Validator Range(float, float);

Validator FiniteRange(double min, double max)
{
    return Wrap(CLI::Validator(
        [min, max](std::string& text) -> std::string {
            // CLI11 reads an empty result as acceptance and other text as the reason for refusal.
            double value = 0.0;
            if (!CLI::detail::lexical_cast(text, value))
                return "\"" + text + "\" is not a number";
            // This must be tested apart from the range: NaN compares false with both bounds and
            // would pass the next check.
            if (!std::isfinite(value))
                return "\"" + text + "\" is not a finite number";
            // Both bounds are accepted: for 0.001 to 1000000, the text "0.001" passes and "0" is
            // refused.
            if (value < min || value > max)
                return "\"" + text + "\" is outside [" + CLI::detail::to_string(min) + ", " +
                       CLI::detail::to_string(max) + "]";
            return std::string();
        },
        "FINITE in [" + CLI::detail::to_string(min) + " - " + CLI::detail::to_string(max) + "]"));
}

Validator IsMember(std::vector<std::string> names)
{
    return Wrap(CLI::IsMember(std::move(names)));
}

Validator ExistingFile()
{
    return Wrap(CLI::detail::ExistingFileValidator());
}

Validator ExistingDirectory()
{
    return Wrap(CLI::detail::ExistingDirectoryValidator());
}

Option* Option::required(bool value)
{
    option_->required(value);
    return this;
}

Option* Option::check(const Validator& validator)
{
    option_->check(validator.Check());
    return this;
}

Option* Option::capture_default_str()
{
    option_->capture_default_str();
    return this;
}

Option* Option::expected(int count)
{
    option_->expected(count);
    return this;
}

Option* Option::excludes(Option* other)
{
    option_->excludes(other->option_);
    return this;
}

App::App(std::string description, std::string name)
    : owned_(std::make_unique<CLI::App>(std::move(description), std::move(name))), app_(owned_.get())
{
}

// Leaves owned_ empty, because the parent's CLI11 parser owns the subcommand.
App::App(CLI::App* subcommand) : app_(subcommand)
{
}

// Defined here because destroying owned_ needs the complete CLI::App, which the header only
// declares.
App::~App() = default;

Option* App::Keep(CLI::Option* option)
{
    // Each wrapper is allocated separately, so earlier Option pointers survive when the vector
    // grows.
    options_.push_back(std::make_unique<Option>(option));
    return options_.back().get();
}

template <typename T> Option* App::add_option(std::string name, T& variable, std::string description)
{
    // CLI11 keeps a reference to the variable and writes it during Parse, so the variable must
    // live until then.
    return Keep(app_->add_option(std::move(name), variable, std::move(description)));
}

template Option* App::add_option(std::string, int&, std::string);
template Option* App::add_option(std::string, unsigned&, std::string);
template Option* App::add_option(std::string, float&, std::string);
template Option* App::add_option(std::string, std::string&, std::string);
template Option* App::add_option(std::string, std::vector<std::string>&, std::string);
template Option* App::add_option(std::string, std::vector<float>&, std::string);

Option* App::add_flag(std::string name, bool& flag, std::string description)
{
    return Keep(app_->add_flag(std::move(name), flag, std::move(description)));
}

App* App::add_subcommand(std::string name, std::string description)
{
    // The subcommand constructor is private, which std::make_unique cannot reach, hence the plain
    // new.
    subcommands_.push_back(
        std::unique_ptr<App>(new App(app_->add_subcommand(std::move(name), std::move(description)))));
    return subcommands_.back().get();
}

App* App::require_subcommand(int count)
{
    app_->require_subcommand(count);
    return this;
}

App* App::footer(std::string text)
{
    app_->footer(std::move(text));
    return this;
}

std::size_t App::count(const std::string& name) const
{
    return app_->count(name);
}

bool App::parsed() const
{
    return app_->parsed();
}

bool Parse(App& app, int argc, char** argv, int* status)
{
    WatchOutput();
    CLI::App& parser = *app.app_;
    try {
        parser.parse(argc, argv);
        return true;
    } catch (const CLI::ParseError& error) {
        // CLI11 prints on std::cout, which writes past the watched stream.
        std::ostringstream usage;
        *status = parser.exit(error, usage) == 0 ? 0 : 2;
        // After a parse error this text is empty, since exit sends error messages to std::cerr by
        // default.
        std::fputs(usage.str().c_str(), stdout);
        return false;
    }
}

int OutOfMemory(const char* tool, const char* step)
{
    OutputFilesRemoveTemporaries();
    if (step) {
        std::fprintf(stderr, "%s: out of memory while %s\n", tool, step);
    } else {
        std::fprintf(stderr, "%s: out of memory\n", tool);
    }
    return 1;
}

int Run(const char* tool, int (*main)(int argc, char** argv), int argc, char** argv)
{
    try {
        return Finish(main(argc, argv));
    } catch (const std::bad_alloc&) {
        return OutOfMemory(tool);
    }
}

} // namespace ToolCli
