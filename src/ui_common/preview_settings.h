#pragma once
// How the 3D previews were last set, kept in the per-user settings of
// "Brindle Yard" (group "Preview") so that they come back after a restart:
// the mode (0 wireframe, 1 shaded, 2 textured) and the Edges box, which the
// level preview and the whole model view share, and the whole model's level
// choice (-1: each object's highest detail, else a level number).
namespace preview_settings {

int Mode();
void SetMode(int mode);
bool Edges();
void SetEdges(bool on);
int ModelLevel();
void SetModelLevel(int level);

}  // namespace preview_settings
