#pragma once

#include <curl/curl.h>

// libcurl, opened by its soname the first time an address is read or a transfer starts, not with
// the program: it brings two dozen libraries of its own (TLS, Kerberos, LDAP, SSH, IDN) whose
// loading and relocation every start would pay, and a program that reads no address and fetches
// nothing (the share window filing a shared text) should not. For this library's own sources
// only: their calls into libcurl go through the table here. The library is loaded once and kept
// for the rest of the process.
//
// A function those sources newly call is added to the list below; called directly instead, it
// would not link (the library is not linked).
//
// `curl()` loads on first use from any thread and gives none when libcurl or one of its functions
// is missing, or once the process has begun to exit: a reader of addresses then reads none, and
// a transfer fails as one that could not start.
namespace tovu::platform::detail {

// clang-format off
#define TOVU_CURL_FUNCTIONS(F)  \
    F(easy_cleanup)             \
    F(easy_init)                \
    F(easy_setopt)              \
    F(free)                     \
    F(global_init)              \
    F(multi_add_handle)         \
    F(multi_cleanup)            \
    F(multi_info_read)          \
    F(multi_init)               \
    F(multi_perform)            \
    F(multi_poll)               \
    F(multi_remove_handle)      \
    F(multi_wakeup)             \
    F(share_cleanup)            \
    F(share_init)               \
    F(share_setopt)             \
    F(slist_append)             \
    F(slist_free_all)           \
    F(url)                      \
    F(url_cleanup)              \
    F(url_get)                  \
    F(url_set)
// clang-format on

// Members are named without the "curl_" of their functions: curl.h makes some of those names
// macros that check their arguments' types, which a call through a member would set off.
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a declarator's name, not an expression
#define TOVU_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
struct CurlFunctions {
    TOVU_CURL_FUNCTIONS(TOVU_CURL_POINTER)
};
#undef TOVU_CURL_POINTER

// The loaded library with curl_global_init done; none when it cannot be had (see above).
const CurlFunctions* curl();

}  // namespace tovu::platform::detail
