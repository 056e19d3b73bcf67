// Script texts read into filter parameters: the first byte picks the value
// type and count, the rest is the text. A text that is read must turn back
// into text that reads to the same value.
#include "QELFilterUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t type = data[0] % 16;
    const uint32_t count = (data[0] >> 4) % 3;
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));

    double f64 = 0;
    char textValue[] = "text";
    FilterParam entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.id = 1000;
    entry.type = type;
    entry.count = count;
    if (type == META_TYPE_RATIONAL)
        entry.value = FilterValuePointer(&f64);
    else if (type == META_TYPE_ASCII)
        entry.value = FilterValuePointer(textValue);
    FilterParamList list{1, 1, &entry, nullptr, nullptr};

    try {
        SetParamFromText(&list, 1000, text);
    } catch (const EConvertError&) {
        return 0;
    }
    QString written = ParamValueText(entry);
    FilterParam again = entry;
    double f64Again = f64;
    if (type == META_TYPE_RATIONAL)
        again.value = FilterValuePointer(&f64Again);
    FilterParamList list2{1, 1, &again, nullptr, nullptr};
    try {
        SetParamFromText(&list2, 1000, written);
    } catch (const EConvertError&) {
        if (!written.isEmpty() && type != META_TYPE_ASCII)
            __builtin_trap(); // what was written must read back
        return 0;
    }
    if (ParamValueText(again) != written)
        __builtin_trap();
    return 0;
}
