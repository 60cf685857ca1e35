#include "Project1.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"

#include "toolkit/Application.h"

int RunKalmeoPlayer()
{
    using toolkit::Application;
    Application->Initialize();
    Application->SetTitle("Kalmeo Player");
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Application->CreateForm(Form3);
    Application->CreateForm(Form4);
    Application->CreateForm(Form5);
    Application->Run();
    return 0;
}
