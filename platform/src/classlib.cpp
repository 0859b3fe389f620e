/*
 * Answers type queries by walking a linked chain of static class records, and gives exceptions
 * default text calls, where ReportError prints whatever the virtual GetErrorMessage leaves in its
 * buffer.
 */
#include "PL_ClassLib.h"

#include <cstdio>

namespace gi_classlib {

CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr};
CRuntimeClass CException::classCException = {"CException", sizeof(CException), 0xFFFF, nullptr, &CObject::classCObject};

bool CRuntimeClass::IsDerivedFrom(CRuntimeClass const* base) const
{
    for (CRuntimeClass const* type = this; type != nullptr; type = type->m_pBaseClass) {
        // Records match by address, not by name. The walk starts at this record, so a class counts
        // as derived from itself; a null base gives false.
        if (type == base)
            return true;
    }
    return false;
}

CObject::CObject() = default;
CObject::~CObject() = default;

CRuntimeClass* CObject::GetRuntimeClass() const
{
    return &classCObject;
}

void CObject::Serialize(CArchive&)
{
}
void CObject::AssertValid() const
{
}
void CObject::Dump(CDumpContext&) const
{
}

bool CObject::IsKindOf(CRuntimeClass const* type) const
{
    // The virtual call supplies the object's own record, so a subclass without its own
    // GetRuntimeClass passes as its base.
    return GetRuntimeClass()->IsDerivedFrom(type);
}

CException::CException() = default;
CException::~CException() = default;

CRuntimeClass* CException::GetRuntimeClass() const
{
    return &classCException;
}

int CException::GetErrorMessage(char* buffer, unsigned int maxLength, unsigned int* helpContext)
{
    if (helpContext != nullptr)
        *helpContext = 0;
    // Terminated even though 0 is returned, because ReportError prints its buffer without checking
    // the result.
    if (buffer != nullptr && maxLength > 0)
        buffer[0] = '\0';
    return 0;
}

void CException::Delete()
{
}

int CException::ReportError(unsigned int, unsigned int)
{
    char text[512];
    GetErrorMessage(text, sizeof text, nullptr);
    std::fprintf(stderr, "%s\n", text);
    return 1;
}

} // namespace gi_classlib
