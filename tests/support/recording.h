#pragma once
// Scene objects drawn through the recording driver instead of OpenGL.

#include "support/recording_driver.h"

namespace vxtest {

// The calls that one Draw of the scene object makes.
template <class TScene>
TRecordingDraw2DDriver DrawAndRecord(TScene& scene)
{
    TRecordingScope scope;
    scene.Draw();
    return scope.driver;
}

}  // namespace vxtest
