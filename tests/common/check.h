// A small test harness for the programs that build in every flavour, Microsoft's ABI
// included, where GoogleTest cannot (it needs iostreams): cases registered by name, checks
// that report the file, the line and both values and let the case go on, and a main loop that
// runs the cases and returns non-zero when one failed.
//
//   GI_TEST(Group_Case) { GI_CHECK(x > 0); GI_CHECK_EQ(f(), 3); }
//   int main() { return gi_check::runAll(); }
#pragma once

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "R_Exception.h"

namespace gi_check {

struct Case {
    char const* name;
    void (*run)();
};

inline std::vector<Case>& cases()
{
    static std::vector<Case> all;
    return all;
}

struct Registration {
    Registration(char const* name, void (*run)()) { cases().push_back(Case{name, run}); }
};

inline int& failures()
{
    static int count = 0;
    return count;
}

inline void fail(char const* file, int line, std::string const& what)
{
    ++failures();
    std::printf("%s:%d: failed: %s\n", file, line, what.c_str());
}

inline std::string show(std::string const& value)
{
    return "\"" + value + "\"";
}
inline std::string show(char const* value)
{
    return value != nullptr ? show(std::string(value)) : std::string("null");
}
inline std::string show(long long value)
{
    return std::to_string(value);
}
inline std::string show(unsigned long long value)
{
    return std::to_string(value);
}
inline std::string show(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}
inline std::string show(void const* value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", value);
    return text;
}
// Integers of every width show as their value.
template <typename T> std::string show(T const& value)
{
    if constexpr (std::is_signed<T>::value)
        return show(static_cast<long long>(value));
    else
        return show(static_cast<unsigned long long>(value));
}

template <typename A, typename B> bool checkEqual(A const& a, B const& b, char const* text, char const* file, int line)
{
    if (a == b)
        return true;
    fail(file, line, std::string(text) + ": " + show(a) + " against " + show(b));
    return false;
}

// Runs every case, the errors of the library that escape one included, and returns the
// program's status: 0 when every check held.
inline int runAll()
{
    for (Case const& c : cases()) {
        int const before = failures();
        std::printf("[ RUN  ] %s\n", c.name);
        try {
            c.run();
        } catch (R_Exception* error) {
            fail(c.name, 0, std::string("error raised: ") + error->getErrorMessage());
        } catch (...) {
            fail(c.name, 0, "an exception escaped");
        }
        std::printf("[ %s ] %s\n", failures() == before ? " OK " : "FAIL", c.name);
    }
    std::printf("%d checks failed in %d cases\n", failures(), static_cast<int>(cases().size()));
    std::fflush(stdout);
    return failures() == 0 ? 0 : 1;
}

} // namespace gi_check

#define GI_TEST(name)                                                                                                  \
    static void name();                                                                                                \
    static ::gi_check::Registration const name##_registration(#name, name);                                            \
    static void name()

#define GI_CHECK(condition) ((condition) ? true : (::gi_check::fail(__FILE__, __LINE__, #condition), false))

#define GI_CHECK_EQ(a, b) ::gi_check::checkEqual((a), (b), #a " == " #b, __FILE__, __LINE__)
