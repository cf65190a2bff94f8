#include "ui/draw_fingerprint.h"

#include <cstring>

#include "imgui.h"

namespace orvale {

namespace {

// Word-at-a-time mixing: the vertex buffers of a frame are a few hundred kilobytes, hashed every
// frame, so a byte-wise hash would cost more than the frame it saves.
class Mixer {
 public:
  void add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + at, 8);
      mix(word);
    }
    uint64_t tail = 0;
    if (size > at) std::memcpy(&tail, bytes + at, size - at);
    mix(tail ^ (static_cast<uint64_t>(size) << 56));
  }
  template <typename T>
  void add_value(const T& value) {
    add(&value, sizeof value);
  }
  uint64_t value() const { return state_ ^ (state_ >> 31); }

 private:
  void mix(uint64_t word) {
    state_ ^= word;
    state_ *= 0x9E3779B97F4A7C15ull;
    state_ ^= state_ >> 29;
  }
  uint64_t state_ = 0x243F6A8885A308D3ull;
};

}  // namespace

uint64_t draw_data_fingerprint(const ImDrawData& draw_data) {
  Mixer mixer;
  mixer.add_value(draw_data.DisplaySize.x);
  mixer.add_value(draw_data.DisplaySize.y);
  mixer.add_value(draw_data.FramebufferScale.x);
  mixer.add_value(draw_data.FramebufferScale.y);
  mixer.add_value(draw_data.CmdLists.Size);
  for (const ImDrawList* list : draw_data.CmdLists) {
    mixer.add(list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    mixer.add(list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& command : list->CmdBuffer) {
      // Field by field: the command's padding is not part of what is drawn.
      mixer.add_value(command.ClipRect.x);
      mixer.add_value(command.ClipRect.y);
      mixer.add_value(command.ClipRect.z);
      mixer.add_value(command.ClipRect.w);
      // The texture as referenced, not GetTexID(): a texture still waiting for its first upload has
      // no id yet, and asking for one then trips the library's assertion.
      mixer.add_value(reinterpret_cast<uintptr_t>(command.TexRef._TexData));
      mixer.add_value(command.TexRef._TexData ? command.TexRef._TexData->TexID : command.TexRef._TexID);
      mixer.add_value(command.VtxOffset);
      mixer.add_value(command.IdxOffset);
      mixer.add_value(command.ElemCount);
      mixer.add_value(reinterpret_cast<uintptr_t>(command.UserCallback));
    }
  }
  return mixer.value();
}

bool textures_pending(const ImDrawData& draw_data) {
  if (!draw_data.Textures) return false;
  for (const ImTextureData* texture : *draw_data.Textures)
    if (texture->Status != ImTextureStatus_OK && texture->Status != ImTextureStatus_Destroyed) return true;
  return false;
}

}  // namespace orvale
