/*
 * Reads settings from environment variables and ends the program on a bad one. Numbers are fetched
 * through the text reader, so the check for an empty value covers both, and each refusal goes
 * through one function that prints and exits. Callers have no error to handle.
 */
#include "platform/win32/environment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

void Win32RefuseEnvironment(const char* name, const char* value, const char* why)
{
    std::fprintf(stderr, "%s=%s: %s\n", name, value, why);
    std::fflush(stderr);
    std::exit(2);
}

const char* Win32EnvironmentText(const char* name)
{
    const char* text = std::getenv(name);
    if (text && !*text)
        Win32RefuseEnvironment(name, text, "empty: unset the variable or give it a value");
    return text;
}

long Win32EnvironmentNumber(const char* name, long least, long most, long fallback)
{
    const char* text = Win32EnvironmentText(name);
    if (!text)
        return fallback;
    bool digits = true;
    for (const char* c = text; *c; ++c)
        digits = digits && *c >= '0' && *c <= '9';
    // strtol leaves errno alone on success, so it is cleared first; ERANGE then reveals a number
    // too big for long, even if `most` is the largest long.
    errno = 0;
    const long value = digits ? std::strtol(text, nullptr, 10) : 0;
    if (!digits || errno == ERANGE || value < least || value > most) {
        const std::string why =
            "not a whole number from " + std::to_string(least) + " to " + std::to_string(most);
        Win32RefuseEnvironment(name, text, why.c_str());
    }
    return value;
}
