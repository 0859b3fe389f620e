// The support library's two initialisation objects. A module that uses the support library
// holds one static instance of each, made at its load and given back at its unload.
#pragma once

#include "R_Export.h"

class R_API R_OrvaneInit {
public:
    R_OrvaneInit();
    ~R_OrvaneInit();
    R_OrvaneInit(R_OrvaneInit const&) = delete;
    R_OrvaneInit& operator=(R_OrvaneInit const&) = delete;
};

class R_API M_MathInit {
public:
    M_MathInit();
    ~M_MathInit();
    M_MathInit(M_MathInit const&) = delete;
    M_MathInit& operator=(M_MathInit const&) = delete;
};
