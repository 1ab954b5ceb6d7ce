// A picture's rows as one reader reads them, one after the other: the rows
// of another source, without its copies, so that the row threads share one
// reader.
#pragma once

#include <cstdint>

#include "picture_source.h"

namespace inkweave::test {

class RowsInTurn : public host::RowSource {
 public:
  explicit RowsInTurn(host::RowSource& rows) : rows_(rows) {}
  void row(int32_t y, int32_t x, int32_t count, uint8_t* rgb) override { rows_.row(y, x, count, rgb); }
  int32_t width() const override { return rows_.width(); }
  int32_t height() const override { return rows_.height(); }

 private:
  host::RowSource& rows_;
};

}  // namespace inkweave::test
