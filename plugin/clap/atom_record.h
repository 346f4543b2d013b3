// One atom between the editor and the instrument, of fixed room, so that a
// ValueQueue of them hands patch messages and notify messages across threads
// with no allocation and no lock. A record knows the port it was written to or
// read from, and its atom whole, header included.
// Thread: any, for every function.
#pragma once

#include <lv2/atom/atom.h>

#include <cstdint>
#include <cstring>

struct AtomRecord {
    // A patch:Set naming a path of the longest the instrument reads (1024
    // bytes) fits with room to spare; a longer one the instrument would refuse
    // anyway.
    static constexpr std::uint32_t kRoom = 2048;

    std::uint32_t port = 0;
    std::uint32_t size = 0;
    alignas(8) std::uint8_t bytes[kRoom];

    // Copies the `size` bytes of `atom`; false, and the record unchanged, when
    // they do not fit.
    bool assign(std::uint32_t toPort, const void* atom, std::uint32_t atomSize) {
        if (atom == nullptr || atomSize > kRoom) {
            return false;
        }
        port = toPort;
        size = atomSize;
        std::memcpy(bytes, atom, atomSize);
        return true;
    }
};
