#pragma once
// What kind of build this is, for the few places where the GTK host acts differently.

namespace corvane {

#ifdef CORVANE_DEV_BUILD
inline constexpr bool kDevBuild = true;  // the page comes from the development server
#else
inline constexpr bool kDevBuild = false;
#endif

#ifdef CORVANE_TEST_BUILD
inline constexpr bool kTestBuild = true;  // WebDriver automation and the benchmarks' switches
#else
inline constexpr bool kTestBuild = false;
#endif

}  // namespace corvane
