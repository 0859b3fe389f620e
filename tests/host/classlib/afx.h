// A stand-in of Microsoft's class library header, as a host built with that library includes
// it before every other header: the same guard and the same three class names, laid out as
// that library lays them out, with nothing of the image library's. The host test of the
// class library (host_classlib.cpp) shows that the library's headers build beside it.
#ifndef __AFX_H__
#define __AFX_H__

class CArchive;
class CDumpContext;
class CObject;

struct CRuntimeClass {
    char const* m_lpszClassName;
    int m_nObjectSize;
    unsigned int m_wSchema;
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* m_pBaseClass;
    CRuntimeClass* m_pNextClass;
    void const* m_pClassInit;
};

class CObject {
public:
    virtual CRuntimeClass* GetRuntimeClass() const { return nullptr; }
    virtual ~CObject() = default;
    virtual void Serialize(CArchive&) { }
    virtual void AssertValid() const { }
    virtual void Dump(CDumpContext&) const { }

protected:
    CObject() = default;
};

// The class library's errors are made with new and let go with Delete(), which frees them.
class CException : public CObject {
public:
    explicit CException(int autoDelete = 1)
        : m_bAutoDelete(autoDelete)
    {
    }
    void Delete()
    {
        if (m_bAutoDelete > 0)
            delete this;
    }
    virtual int GetErrorMessage(char* buffer, unsigned int maxLength, unsigned int* = nullptr) const
    {
        if (buffer != nullptr && maxLength > 0)
            buffer[0] = '\0';
        return 0;
    }

protected:
    int m_bAutoDelete;
};

#endif
