# Cross build for ARM64 with Debian's cross toolchain (crossbuild-essential-arm64) and the arm64
# -dev packages installed beside the native ones (dpkg --add-architecture arm64):
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DQUILLO_ENGINE_ONLY=ON
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Only the arm64 multiarch folders for libraries and package files; programs are the build
# machine's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# Tests run through qemu-aarch64 (qemu-user) with / as its root, so that the programs load the
# arm64 multiarch C library with its own loader. With the cross toolchain's folder as the root
# they would get the cross package's loader and the multiarch libc.so.6 (the library path finds
# it first); the two come from different glibc builds, and the first thread started hangs.
# -cpu max: a processor with every extension qemu emulates (dot product and FP16 among them).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -cpu max -L /)
