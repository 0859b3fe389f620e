// Reading a whole file and listing a folder with the C library and the system's own calls
// alone (no iostreams, no <filesystem>), for the programs that run in every flavour of the
// library, Microsoft's ABI included.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace gi_files {

// The bytes of a file, in place of what bytes held; false when it cannot be opened (bytes
// left alone) or a read failed (bytes hold what was read before).
template <typename Byte> bool readFile(std::string const& path, std::vector<Byte>& bytes)
{
    static_assert(sizeof(Byte) == 1, "a file is read as bytes");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    bytes.clear();
    Byte chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    bool const ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// Adds the names of the regular files of a folder to names and sorts them in byte order;
// false when it is no folder. The type is asked of each file itself: some file systems leave
// it out of the folder's entries.
inline bool regularFiles(std::string const& folder, std::vector<std::string>& names)
{
#if defined(_WIN32)
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            names.push_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
#else
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    while (dirent const* entry = readdir(dir)) {
        struct stat info;
        std::string const path = folder + "/" + entry->d_name;
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            names.push_back(entry->d_name);
    }
    closedir(dir);
#endif
    std::sort(names.begin(), names.end());
    return true;
}

} // namespace gi_files
