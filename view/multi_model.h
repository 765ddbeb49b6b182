#pragma once
// The multi-model file PPP-morph.pdb: one MODEL ... ENDMDL block per frame kept, then END, every record
// 80 columns and CR LF as tweenfab's frame files are.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/pending_outputs.h"
#include "view/frame_file.h"

namespace view {

class MultiModelFile {
 public:
  /// The file as output `index` of `outputs`.
  MultiModelFile(shell::PendingOutputs& outputs, std::size_t index) : outputs_(outputs), index_(index) {}

  /// One model: the frame's atom lines as they stand.
  void addModel(const FrameLines& frame);
  /// One model of lines without their line ends (the first state as tweenfab writes it).
  void addModel(const std::vector<std::string>& lines);
  /// The END record, after the last model.
  void finish();

  std::uint64_t bytes() const { return bytes_; }

 private:
  void put(std::string_view bytes);
  void beginModel();

  shell::PendingOutputs& outputs_;
  std::size_t index_;
  std::size_t serial_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace view
