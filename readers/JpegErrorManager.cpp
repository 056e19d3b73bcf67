/*
 * Fatal libjpeg errors record their message code and text in TJpegErrorManager, then longjmp to
 * the caller's setjmp target. Warnings are counted, and the first one's code and text are kept.
 * Other output is silenced. StandardJpegErrors installs these hooks over the library defaults and
 * zeroes the extra fields.
 */
#include "JpegErrorManager.h"

#include <cstdio>

#include <jerror.h>

namespace {

extern "C" {

static void JpegErrorExit(j_common_ptr cinfo)
{
    // The cast holds because cinfo->err is the address of `pub`, the record's first member, as
    // StandardJpegErrors returns it.
    auto* mgr = reinterpret_cast<TJpegErrorManager*>(cinfo->err);
    mgr->errorCode = mgr->pub.msg_code;
    // This code lies past the library's message table, so its text is built here from the first
    // integer parameter.
    if (mgr->pub.msg_code == kErrTooManyScans)
        std::snprintf(mgr->errorText, sizeof mgr->errorText, "Too many scans in progressive JPEG file (more than %d)",
                      mgr->pub.msg_parm.i[0]);
    else
        mgr->pub.format_message(cinfo, mgr->errorText);
    // Never returns: control resumes where setjmp returned 1.
    std::longjmp(mgr->jump, 1);
}

static void JpegEmitMessage(j_common_ptr cinfo, int level)
{
    // Warnings (level -1) are counted and the first is kept; the decode goes
    // on. Trace messages are dropped.
    if (level >= 0)
        return;
    auto* mgr = reinterpret_cast<TJpegErrorManager*>(cinfo->err);
    // Notes about odd but harmless headers are not damage.
    const int code = mgr->pub.msg_code;
    // These still add to num_warnings but leave warningCount and the kept first warning alone.
    if (code == JWRN_ADOBE_XFORM || code == JWRN_JFIF_MAJOR || code == JWRN_BOGUS_ICC) {
        ++mgr->pub.num_warnings;
        return;
    }
    if (mgr->warningCount == 0) {
        mgr->firstWarningCode = mgr->pub.msg_code;
        mgr->pub.format_message(cinfo, mgr->firstWarningText);
    }
    ++mgr->warningCount;
    ++mgr->pub.num_warnings;
}

static void JpegOutputMessage(j_common_ptr) {}

static void JpegResetErrorMgr(j_common_ptr cinfo)
{
    auto* mgr = reinterpret_cast<TJpegErrorManager*>(cinfo->err);
    mgr->pub.num_warnings = 0;
    mgr->pub.msg_code = 0;
    mgr->warningCount = 0;
    mgr->firstWarningCode = 0;
}

} // extern "C"

} // namespace

jpeg_error_mgr* StandardJpegErrors(TJpegErrorManager& mgr)
{
    // Called first, since it resets every hook to the library's defaults.
    jpeg_std_error(&mgr.pub);
    mgr.pub.error_exit = JpegErrorExit;
    mgr.pub.emit_message = JpegEmitMessage;
    mgr.pub.output_message = JpegOutputMessage;
    mgr.pub.reset_error_mgr = JpegResetErrorMgr;
    mgr.errorCode = 0;
    mgr.warningCount = 0;
    mgr.firstWarningCode = 0;
    mgr.errorText[0] = 0;
    mgr.firstWarningText[0] = 0;
    return &mgr.pub;
}
