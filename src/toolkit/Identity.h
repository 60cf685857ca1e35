#pragma once

#include <string>

namespace toolkit {

// How the embedded browser treats the pages it shows.
struct TBrowserOptions {
    // Media start without a click of the user's.
    bool autoplay = false;
    // What the engine keeps in memory: little for an application that shows
    // a page or two, much for one that browses.
    enum class TCacheModel { DocumentViewer, WebBrowser } cacheModel = TCacheModel::WebBrowser;
    // Draw with the GPU where one is at hand.
    bool hardwareAcceleration = true;
    // An engine started ahead of a page (Prepare) that has shown none after
    // this many seconds is let go again; 0 keeps it.
    unsigned unusedEngineSeconds = 0;
};

// Everything the toolkit needs to know about the program it serves, given by
// the start-up module: the toolkit itself knows no program.
struct TApplicationIdentity {
    std::string name;           // file-name-like, for the terminal ("name: cannot open the display")
    // The program's folder in the user's settings, data and cache folders:
    // its settings, and the embedded browser's stored data and cache.
    std::string programFolder;
    // The compiled-in resources: registers them with the toolkit backend.
    void (*registerResources)() = nullptr;
    std::string resourcePrefix; // where the resources keep layouts and pictures, ending in "/"
    std::string styleSheet;     // the layouts' style sheet under the prefix; empty for none
    std::string icon;           // the windows' icon under the prefix; empty for none
    TBrowserOptions browser;
};

} // namespace toolkit
