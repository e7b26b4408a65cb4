#include "TovuShare/Host/ShareProgram.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("TovuShare");
    std::vector<std::string> arguments;
    for (const auto& argument : QApplication::arguments().mid(1)) arguments.push_back(argument.toStdString());
    return tovu::ShareProgram::run(arguments);
}
