/*
 * Swaps the default messenger's stream printers for a single one on cerr, once per process.
 */
#include "core/convert/kernel_output.h"

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>

namespace corvane {

void silence_kernel_output() {
    static bool done = false;
    if (done) return;
    done = true;
    const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
    // Removal has to come first: the new printer is of the same type and would be removed too.
    messenger->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
    messenger->AddPrinter(new Message_PrinterOStream("cerr", Standard_False, Message_Fail));
}

}  // namespace corvane
