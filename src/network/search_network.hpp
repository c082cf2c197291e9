// The network side of the name lookups declared in core/search.hpp.
#pragma once

#include "core/search.hpp"

// Drops the hash index of a network table (bus to zone); other tables are
// left alone.
void network_search_index_changed(SearchTable t);
