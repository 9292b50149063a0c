// libFuzzer entry point for the SOAP reader (see FuzzTargets.h for the input format).

#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& targets = korva::fuzz::targets();
    if (size < 2)
        return 0;
    const std::size_t index = ((std::size_t{data[0]} << 8) | data[1]) % targets.size();
    korva::fuzz::run(targets[index], QByteArrayView(reinterpret_cast<const char*>(data) + 2,
                                                    static_cast<qsizetype>(size - 2)));
    return 0;
}
