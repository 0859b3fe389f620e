// The class-library roots of the error classes: CObject, CException and CRuntimeClass.
//
// Only what the image library and its support library rely on is here: the class record,
// and the virtual operations in their slot order (GetRuntimeClass, the destructor, the
// serialisation hook, the validity check, the diagnostic dump; then GetErrorMessage and
// ReportError for exceptions). The three hooks are empty.
//
// They live in a namespace of the library's own, so that a host built with Microsoft's class
// library, whose own classes have these names, can include the library's headers: such a
// host has included the class library's header (afx.h, whose guard is __AFX_H__) before any
// other, as that library asks, and the names stay its own. Every other host, and the library
// itself, finds the roots under their plain names. A host with the class library catches the
// library's errors as R_Exception* or any class below it, not as its own CException*.
#pragma once

#include "PL_Export.h"

namespace gi_classlib {

class CObject;
class CArchive;
class CDumpContext;

struct PL_API CRuntimeClass {
    char const* m_lpszClassName;
    int m_nObjectSize;
    unsigned int m_wSchema;
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* m_pBaseClass;

    // True when this record is the given one or one of its bases.
    bool IsDerivedFrom(CRuntimeClass const* base) const;
};

class PL_API CObject {
public:
    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject();
    virtual void Serialize(CArchive& archive);
    virtual void AssertValid() const;
    virtual void Dump(CDumpContext& context) const;

    bool IsKindOf(CRuntimeClass const* type) const;

    static CRuntimeClass classCObject;

protected:
    CObject();
    CObject(CObject const&) = default;
    CObject& operator=(CObject const&) = default;
};

class PL_API CException : public CObject {
public:
    CRuntimeClass* GetRuntimeClass() const override;
    ~CException() override;

    // Copies the error text into the caller's buffer, cut to maxLength - 1 characters and
    // always terminated; the help context, when asked for, is 0. Returns 1 when a text was
    // given, 0 otherwise.
    virtual int GetErrorMessage(char* buffer, unsigned int maxLength, unsigned int* helpContext = nullptr);
    // Shows the error text to the user. Without a window system this writes it as one line
    // to standard error. Returns the button pressed (1, OK).
    virtual int ReportError(unsigned int type = 0, unsigned int messageId = 0);

    // The class library's way of letting go of a caught error. It does nothing: every error
    // object of the library is either a module-wide instance that the library keeps or the
    // host's own local object, never one made with new.
    void Delete();

    static CRuntimeClass classCException;

protected:
    CException();
    CException(CException const&) = default;
    CException& operator=(CException const&) = default;
};

} // namespace gi_classlib

#if !defined(__AFX_H__)
using gi_classlib::CException;
using gi_classlib::CObject;
using gi_classlib::CRuntimeClass;
#endif
