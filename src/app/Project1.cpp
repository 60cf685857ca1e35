#include "Project1.h"

#include "BuildConfig.h"
#include "TrayIkonka.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"

#include "toolkit/Application.h"
#include "toolkit/Controls.h"

// From the compiled-in resource bundle (layouts, pictures, style sheet).
extern "C" void kalmeo_register_resource(void);

const toolkit::TApplicationIdentity& KalmeoPlayerIdentity()
{
    static const toolkit::TApplicationIdentity identity{
        .name = "kalmeo-player",
        .programFolder = build::ProgramFolder,
        .registerResources = &kalmeo_register_resource,
        .resourcePrefix = "/org/kalmeo/player/",
        .styleSheet = "forms.css",
        .icon = "icon.png",
        // Station pages start their audio on their own. A small player page
        // needs no GPU (software drawing also works on virtual displays and
        // remote sessions) and little cache. The engine started when the
        // station menu opens holds some 250 MB; without a pick it goes again.
        .browser = {.autoplay = true,
                    .cacheModel = toolkit::TBrowserOptions::TCacheModel::DocumentViewer,
                    .hardwareAcceleration = false,
                    .unusedEngineSeconds = 60},
    };
    return identity;
}

int RunKalmeoPlayer()
{
    using toolkit::Application;
    // The update check's network waits go on while the windows are made;
    // Form4's creation takes the reply where it would have asked.
    const std::unique_ptr<platform::HttpPrefetch> updateRequest = SendUpdateRequestAhead();
    // The main window's background is decoded meanwhile as well.
    toolkit::TImage::DecodeJpegAhead("pozadi.jpg");
    TrayIkonkaStartup();
    Application->Initialize(KalmeoPlayerIdentity());
    Application->SetTitle("Kalmeo Player");
    Application->CreateForm(Form1);
    // The dialogs make their widgets when first shown, so that the main
    // window does not wait for windows that may never open.
    Application->CreateForm(Form2);
    Application->CreateForm(Form3);
    Application->CreateForm(Form4);
    Application->CreateForm(Form5);
    Application->Run();
    TrayIkonkaShutdown();
    return 0;
}
