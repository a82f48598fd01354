#pragma once
/* The functions are compiled under their public names (-D__sinf=sinf): no aliases. */
#define libm_alias_float(from, to)
