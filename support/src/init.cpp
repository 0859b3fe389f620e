#include "R_Init.h"

#include "R_Trace.h"

// Neither object holds state of its own; each reports its two moments so that the order of a
// module's start-up and shutdown can be checked from outside.

R_OrvaneInit::R_OrvaneInit()
{
    R_Trace::record("R_OrvaneInit made");
}
R_OrvaneInit::~R_OrvaneInit()
{
    R_Trace::record("R_OrvaneInit given back");
}

M_MathInit::M_MathInit()
{
    R_Trace::record("M_MathInit made");
}
M_MathInit::~M_MathInit()
{
    R_Trace::record("M_MathInit given back");
}
