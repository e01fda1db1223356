#include "demo/demo.h"
#include "platform/app.h"
#include "platform/audio.h"
#include "platform/gl_driver.h"

int main()
{
    TDemo demo;
    std::string error;
    if (!demo.Startup(TDemoOptions{}, error)) {
        ShowError("Vornitrax: " + error);
        ShutdownAudio();
        CloseGraphics();
        return 1;
    }
    demo.Run();
    ShutdownAudio();
    CloseGraphics();
    return 0;
}
