/*
 * Checks sha256Hex against fixed digests: the empty string, the standard short and two-block
 * messages, a million 'a' bytes, and runs of 55, 56 and 64 bytes. At 55 bytes the padding byte and
 * 8-byte length still fit one 64-byte block (55 + 1 + 8 = 64), while 56 and 64 need a second.
 */
#include "io/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The published test vectors, and lengths about the block edges checked
// against sha256sum (55, 56 and 64 bytes: one or two tail blocks).
TEST(Sha256, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
    };
    // The byte count is printed on failure instead of the input, which can be a million bytes
    // long.
    for (const Case& c : cases) EXPECT_EQ(sha256Hex(c.input), c.digest) << c.input.size() << " bytes";
}

}  // namespace
