/*
 * Empty asm statements keep the compiler from folding or dropping floating-point expressions.
 */
#pragma once
#define math_opt_barrier(x) ({ __typeof (x) __x = (x); __asm__ ("" : "+r" (__x)); __x; })
#define math_force_eval(x) ({ __typeof (x) __x = (x); __asm__ __volatile__ ("" : : "r" (__x)); })
