#include "whisper/Model.h"

#include "core/UniqueFd.h"
#include "whisper/FileKind.h"
#include "whisper/KernelDispatch.h"
#include "whisper/ModelLoader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace whisper {

namespace {

struct Mapping
{
    void* address = MAP_FAILED;
    size_t size = 0;
    ~Mapping()
    {
        if (address != MAP_FAILED)
            munmap(address, size);
    }
};

} // namespace

std::unique_ptr<Model> Model::load(const std::string& path, std::string& error)
{
    if (const std::string& refused = kernels::selectionError(); !refused.empty()) {
        error = refused;
        return nullptr;
    }
    // Non-blocking: opening a named pipe would otherwise wait for a writer. The type is checked on
    // the descriptor, so a path swapped since cannot slip past.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        error = "cannot open model file: " + std::string(std::strerror(errno));
        return nullptr;
    }
    return loadOpened(fd.get(), error);
}

std::unique_ptr<Model> Model::loadOpened(int fd, std::string& error)
{
    if (const std::string& refused = kernels::selectionError(); !refused.empty()) {
        error = refused;
        return nullptr;
    }
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0) {
        error = "cannot read model file: " + std::string(std::strerror(errno));
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = std::string("model path is ") + fileKind(st.st_mode) + ", not a regular file";
        return nullptr;
    }
    if (st.st_size < 4) {
        error = "model file is truncated in the header (needs 4 bytes at offset 0, file has " +
                std::to_string(st.st_size) + ")";
        return nullptr;
    }
    auto mapping = std::make_shared<Mapping>();
    mapping->size = size_t(st.st_size);
    mapping->address = mmap(nullptr, mapping->size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping->address == MAP_FAILED) {
        error = "cannot map model file: " + std::string(std::strerror(errno));
        return nullptr;
    }
    // The file is read ahead now, so that the first run finds it in memory, but its pages enter
    // this process only as each part of the model is first used: the token embedding, the largest
    // part of the smaller models, not before the encoder has given back its buffers.
    madvise(mapping->address, mapping->size, MADV_WILLNEED);
    const auto* data = static_cast<const uint8_t*>(mapping->address);
    return parseModel(data, mapping->size, mapping, error);
}

} // namespace whisper
