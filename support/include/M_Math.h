// The value templates of the support library's math headers. They are plain records: the
// image library uses only their components, in order.
#pragma once

template <typename T> struct M_Vector2Template {
    T x, y;
    M_Vector2Template()
        : x()
        , y()
    {
    }
    M_Vector2Template(T x_, T y_)
        : x(x_)
        , y(y_)
    {
    }
};

template <typename T> struct M_Vector3Template {
    T x, y, z;
    M_Vector3Template()
        : x()
        , y()
        , z()
    {
    }
    M_Vector3Template(T x_, T y_, T z_)
        : x(x_)
        , y(y_)
        , z(z_)
    {
    }
};

template <typename T> struct M_Vector4Template {
    T x, y, z, w;
    M_Vector4Template()
        : x()
        , y()
        , z()
        , w()
    {
    }
    M_Vector4Template(T x_, T y_, T z_, T w_)
        : x(x_)
        , y(y_)
        , z(z_)
        , w(w_)
    {
    }
};

// Two bounds, kept in the order given; which one is the lower is the user's convention.
template <typename T> struct M_Interval2Template {
    T a, b;
    M_Interval2Template()
        : a()
        , b()
    {
    }
    M_Interval2Template(T a_, T b_)
        : a(a_)
        , b(b_)
    {
    }
};
