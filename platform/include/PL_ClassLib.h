// The class-library roots of the error classes: CObject, CException and CRuntimeClass.
//
// Only what the image library and its support library rely on is here: the class record,
// and the virtual operations in their slot order (GetRuntimeClass, the destructor, the
// serialisation hook, the validity check, the diagnostic dump; then GetErrorMessage and
// ReportError for exceptions). The three hooks are empty.
#pragma once

#include "PL_Export.h"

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

    static CRuntimeClass classCException;

protected:
    CException();
    CException(CException const&) = default;
    CException& operator=(CException const&) = default;
};
