#pragma once
// The standard coroutine names, wherever the library keeps them. Older libc++ (the web build's)
// ships them only as <experimental/coroutine>; the compiler then looks them up in
// std::experimental, and these aliases give the same types under their standard names.
#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::coroutine_traits;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
} // namespace std
#endif
