#include "R_Init.h"

R_OrvaneInit::R_OrvaneInit()
{
}
R_OrvaneInit::~R_OrvaneInit()
{
}

M_MathInit::M_MathInit()
{
}
M_MathInit::~M_MathInit()
{
}
