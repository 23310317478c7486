// The database the conversion benchmarks convert, built in memory.
#pragma once

#include <string>

namespace bench {

// The bytes of a .bin file: `goods` goods records (record r holds the
// values bench::GoodsRow(r) shows in the sheet), then 100 groups and 20
// discount groups.
std::string MakeDatabase(long goods);

}  // namespace bench
