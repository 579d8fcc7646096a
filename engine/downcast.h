// The downcast of a traversal state or a Subset to the kind its digraph
// makes. The code relies on the kind being right; builds with assertions
// check it.
#pragma once

#include <cassert>
#include <type_traits>

template <class To, class From>
To& downcast(From& from) {
    static_assert(std::is_base_of<From, To>::value, "a downcast goes from a base to a derived type");
    assert(dynamic_cast<To*>(&from) != nullptr);
    return static_cast<To&>(from);
}
