// The allocation interface that libc++ in Microsoft's ABI expects from the compiler's
// run-time headers (Microsoft's <vcruntime_new.h>), which Wine does not ship. The operators
// are defined by the start-up support linked into every module (runtime/new_delete.cpp), as
// Microsoft's static run-time library would; the placement forms are inline, as there.
#pragma once

#include <corecrt.h>
#include <vcruntime_exception.h>

#pragma pack(push, 8)

namespace std {
enum class align_val_t : size_t {};
struct nothrow_t {
    explicit nothrow_t() = default;
};
extern nothrow_t const nothrow;
typedef void(__cdecl* new_handler)();
new_handler __cdecl set_new_handler(new_handler handler) noexcept;
new_handler __cdecl get_new_handler() noexcept;
} // namespace std

[[nodiscard]] void* __cdecl operator new(size_t size);
[[nodiscard]] void* __cdecl operator new(size_t size, std::nothrow_t const&) noexcept;
[[nodiscard]] void* __cdecl operator new[](size_t size);
[[nodiscard]] void* __cdecl operator new[](size_t size, std::nothrow_t const&) noexcept;
void __cdecl operator delete(void* block) noexcept;
void __cdecl operator delete(void* block, std::nothrow_t const&) noexcept;
void __cdecl operator delete[](void* block) noexcept;
void __cdecl operator delete[](void* block, std::nothrow_t const&) noexcept;
void __cdecl operator delete(void* block, size_t size) noexcept;
void __cdecl operator delete[](void* block, size_t size) noexcept;

[[nodiscard]] void* __cdecl operator new(size_t size, std::align_val_t alignment);
[[nodiscard]] void* __cdecl operator new(size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept;
[[nodiscard]] void* __cdecl operator new[](size_t size, std::align_val_t alignment);
[[nodiscard]] void* __cdecl operator new[](size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept;
void __cdecl operator delete(void* block, std::align_val_t alignment) noexcept;
void __cdecl operator delete(void* block, std::align_val_t alignment, std::nothrow_t const&) noexcept;
void __cdecl operator delete[](void* block, std::align_val_t alignment) noexcept;
void __cdecl operator delete[](void* block, std::align_val_t alignment, std::nothrow_t const&) noexcept;
void __cdecl operator delete(void* block, size_t size, std::align_val_t alignment) noexcept;
void __cdecl operator delete[](void* block, size_t size, std::align_val_t alignment) noexcept;

[[nodiscard]] inline void* __cdecl operator new(size_t, void* where) noexcept
{
    return where;
}
[[nodiscard]] inline void* __cdecl operator new[](size_t, void* where) noexcept
{
    return where;
}
inline void __cdecl operator delete(void*, void*) noexcept
{
}
inline void __cdecl operator delete[](void*, void*) noexcept
{
}

#pragma pack(pop)
