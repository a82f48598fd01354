/* glibc's sinf and cosf built alone for the web page's core: what its internal headers give them. */
#pragma once
#define __glibc_likely(cond) __builtin_expect((cond), 1)
#define __glibc_unlikely(cond) __builtin_expect((cond), 0)
