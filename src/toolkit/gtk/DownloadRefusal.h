#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace toolkit::gtk {

// Every download that a page of `context` starts (an attachment, a type the
// engine does not show, a link with a download attribute) is cancelled before
// it has a file: pages come over plain http, and the program keeps no files.
void RefuseDownloads(WebKitWebContext* context);

} // namespace toolkit::gtk
