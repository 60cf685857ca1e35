// What a form does the same way on every backend.
#include "toolkit/Form.h"

#include "toolkit/Application.h"
#include "toolkit/Guard.h"

namespace toolkit {

bool TForm::IsMainForm() const
{
    return Application->MainForm() == this;
}

void TForm::RunCreateHandler()
{
    if (!OnCreate)
        return;
    try {
        OnCreate(this);
    } catch (...) {
        ReportCurrentException();
    }
}

} // namespace toolkit
