/*
 * Turns the end of a check into one set of fields: a report is copied as it stands, and without
 * one the error fields still in HostEnv are classified by where errArg points.
 */
#include "error_fields.h"

#include <cstring>

namespace kit {

ErrorFields errorFields(Host& host, const Outcome& out) {
    ErrorFields f;
    f.reported = out.reported;
    if (out.reported) {
        f.code = out.report.code;
        f.arg = out.report.arg;
        f.argKind = out.report.argKind;
        f.intValue = out.report.intValue;
        f.realValue = out.report.realValue;
        f.text = out.report.text;
        return f;
    }
    const HostEnv& e = host.env();
    f.code = e.errCode;
    f.arg = e.errArg;
    if (e.errArg == &e.errInt) {
        f.argKind = ArgKind::Int;
        f.intValue = e.errInt;
    } else if (e.errArg == &e.errReal) {
        f.argKind = ArgKind::Real;
        f.realValue = e.errReal;
    } else if (e.errArg == e.errText) {
        f.argKind = ArgKind::Text;
        // The length limit keeps the copy inside errText when no NUL ends it.
        f.text.assign(e.errText, strnlen(e.errText, sizeof e.errText));
    }
    return f;
}

}  // namespace kit
