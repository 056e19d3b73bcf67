// Settings files (the store that stands in for the registry) from hostile
// bytes: the bounded line reader, names and values with their escapes, and
// a write that must read back as it went.
#include "Registry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string root = [] {
        std::string dir = "/tmp/fuzz_settings_" + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/TAVIX").c_str(), 0700);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        return dir;
    }();
    {
        FILE* f = std::fopen((root + "/TAVIX/Fuzz.ini").c_str(), "wb");
        if (!f)
            return 0;
        const bool written = std::fwrite(data, 1, size, f) == size;
        std::fclose(f);
        if (!written)
            return 0;
    }
    registry::Reload();
    const std::string top = "Software\\TAVIX\\Fuzz";
    std::vector<std::string> keys{top};
    for (const std::string& sub : registry::SubKeys(top))
        keys.push_back(top + "\\" + sub);
    for (const std::string& key : keys)
        for (const std::string& name : registry::ValueNames(key)) {
            const std::string text = registry::ReadString(key, name, "");
            if (text.size() > (size_t(1) << 20))
                std::abort();
            registry::ReadInteger(key, name, 0);
            registry::ReadFloat(key, name, 0.0);
        }
    // A value written beside whatever the file held reads back the same,
    // also after the file was read again.
    const std::string probe = std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64));
    registry::WriteString(top + "\\Probe", "Value=1", probe);
    registry::Flush();
    registry::Reload();
    if (registry::ReadString(top + "\\Probe", "Value=1", "missing") != probe)
        std::abort();
    return 0;
}
