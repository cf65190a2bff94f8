// The frame loop skips drawing a frame whose fingerprint equals the one on screen: the fingerprint
// must follow every change to what is drawn, and nothing else.
#include <gtest/gtest.h>

#include <functional>

#include "imgui.h"
#include "ui/draw_fingerprint.h"

namespace orvale {
namespace {

// A GUI context without a window: the library builds real draw lists all the same.
class Frames : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(820, 540);
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  }
  void TearDown() override { ImGui::DestroyContext(); }

  uint64_t frame(const std::function<void()>& content) {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(820, 540));
    ImGui::Begin("##root", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
    content();
    ImGui::End();
    ImGui::Render();
    // What a renderer does with the font texture's requests.
    for (ImTextureData* texture : ImGui::GetPlatformIO().Textures) texture->SetStatus(ImTextureStatus_OK);
    return draw_data_fingerprint(*ImGui::GetDrawData());
  }
};

TEST_F(Frames, TheSameContentGivesTheSameFingerprintAndAnyChangeAnother) {
  const auto plain = [] { ImGui::TextUnformatted("Orvale Recomp"); };
  frame(plain);  // the first frames settle the window's size and the glyphs
  const uint64_t first = frame(plain);
  EXPECT_EQ(frame(plain), first);

  const struct {
    const char* what;
    std::function<void()> content;
  } changes[] = {
      {"another text", [] { ImGui::TextUnformatted("Orvale Recomp!"); }},
      {"moved one pixel",
       [] {
         ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 1);
         ImGui::TextUnformatted("Orvale Recomp");
       }},
      {"another colour", [] { ImGui::TextColored(ImVec4(0.95f, 0.70f, 0.32f, 1.0f), "Orvale Recomp"); }},
      {"a bar one step on",
       [] {
         ImGui::TextUnformatted("Orvale Recomp");
         ImGui::ProgressBar(0.51f, ImVec2(260, 6), "");
       }},
  };
  frame(changes[3].content);
  const uint64_t bar_at_51 = frame(changes[3].content);
  for (const auto& change : changes) {
    frame(change.content);
    EXPECT_NE(frame(change.content), first) << change.what;
  }
  EXPECT_NE(frame([] {
              ImGui::TextUnformatted("Orvale Recomp");
              ImGui::ProgressBar(0.52f, ImVec2(260, 6), "");
            }),
            bar_at_51);
  EXPECT_EQ(frame(plain), first);
}

TEST_F(Frames, NewGlyphsAskForTheTextureToBeUpdated) {
  frame([] { ImGui::TextUnformatted("abc"); });
  ImGui::NewFrame();
  ImGui::Begin("##root");
  ImGui::TextUnformatted("xyz \xD0\x98\xD0\xB3\xD1\x80\xD0\xB0");
  ImGui::End();
  ImGui::Render();
  EXPECT_TRUE(textures_pending(*ImGui::GetDrawData()));
}

}  // namespace
}  // namespace orvale
