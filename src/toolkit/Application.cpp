#include "toolkit/Application.h"

namespace toolkit {

std::string ErrorReportText(std::string message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        message += '.';
    return message;
}

void TApplication::DestroyForms()
{
    while (!forms_.empty())
        forms_.pop_back();
}

} // namespace toolkit
