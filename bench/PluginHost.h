// The benchmarks' plug-in host: loads the program's plug-in libraries and
// drives their slots as the program's hosts do. It needs only the contract
// header and the C library, so formatplugin_read_once, which measures a
// process with nothing but the library loaded, uses it too.
#pragma once

#include "qel_contract.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace benchhost {

// The library, or null with the loader's reason on standard error.
inline void* OpenLibrary(const std::string& path)
{
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
    return lib;
}

// The codec header a format library exports; null when the library cannot
// be loaded or exports none.
inline const FormatHeader* FormatHeaderOf(const std::string& path)
{
    void* lib = OpenLibrary(path);
    auto get = lib ? reinterpret_cast<QelGetFormatHeaderProc>(dlsym(lib, "qelGetFormatHeader")) : nullptr;
    return get ? get() : nullptr;
}

// As FormatHeaderOf, for a benchmark that has nothing to measure without
// the library: the process ends when it is missing.
inline const FormatHeader* RequireFormatHeader(const std::string& path)
{
    const FormatHeader* h = FormatHeaderOf(path);
    if (!h) {
        fprintf(stderr, "no format header in %s\n", path.c_str());
        exit(2);
    }
    return h;
}

// A filter procedure a filter library exports by name; the process ends
// when the library or the procedure is missing.
inline FilterProc RequireFilter(const std::string& path, const char* name)
{
    void* lib = OpenLibrary(path);
    auto fn = lib ? reinterpret_cast<FilterProc>(dlsym(lib, name)) : nullptr;
    if (!fn) {
        fprintf(stderr, "no %s in %s\n", name, path.c_str());
        exit(2);
    }
    return fn;
}

// Page 0 of a file, read as the codec host reads it: the codec's own
// session with the file's first bytes, then open, readPage and close. The
// file's bytes are taken once, so a benchmark's loop times the codec alone.
class PageReader {
public:
    PageReader(const FormatHeader* header, const std::string& path, int formatIndex = -1)
        : header_(header), name_(path)
    {
        header_->initSession(&template_);
        template_.formatIndex = formatIndex;
        FILE* f = fopen(path.c_str(), "rb");
        headSize_ = f ? fread(head_, 1, sizeof head_, f) : 0;
        if (f)
            fclose(f);
    }
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // The page (the caller frees it), or null when the codec failed.
    QelImage* Read()
    {
        FormatSession s = template_;
        s.headBytes = head_;
        s.headSize = static_cast<int32_t>(headSize_);
        s.fileName = name_.data();
        QelImage* img = nullptr;
        if (header_->open(&s, FMT_MODE_READ) == 0 && header_->readPage(&s, 0) == 0)
            img = s.bitmap;
        else
            qelImageFree(s.bitmap);
        header_->close(&s);
        qelPaletteFree(s.palette);
        return img;
    }

private:
    const FormatHeader* header_;
    std::string name_;
    FormatSession template_{};
    uint8_t head_[64] = {};
    size_t headSize_ = 0;
};

} // namespace benchhost
