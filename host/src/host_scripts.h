// The scripts the host injects into every page (sources in host/src/js/).
//
// The page's bridge to the host
// -----------------------------
//   window.voxamelHost.invoke(command, args) -> Promise
//
// `window.voxamelHost` is a frozen, non-writable global that exists in every page the window loads,
// from the start of the document. `invoke` sends one host command and settles when the host answers:
//   - it resolves with the command's result (null for "plugin:shell|open"),
//   - it rejects with an Error whose message says why the host refused or failed.
// The one command is "plugin:shell|open" with args {path: ADDRESS}: the host opens ADDRESS with the
// desktop's default handler (system browser, mail program, phone app). The host refuses (the promise
// rejects, nothing opens) when
//   - the calling document is not of the host's own origin (voxamel://app) or the window does not
//     show such a page (so a page at the hosted web address can call nothing),
//   - ADDRESS does not match ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ ,
//   - ADDRESS is not a well-formed http, https, mailto or tel address, or holds whitespace or control
//     characters,
//   - the command is unknown or args.path is not text.
// Example: await window.voxamelHost.invoke('plugin:shell|open', { path: 'https://voxamel.vn' });
//
// How it works: page-bridge.js (page world) turns each call into a DOM event that host-world.js, in
// the host's own script world, forwards to the "voxamelHost" message handler together with its own
// view of the document address; the page cannot reach that handler or falsify that address. The
// same isolated script holds the link hook: a click on an <a target="_blank"> towards an http(s),
// mailto or tel address sends "plugin:shell|open" and cancels the default navigation.
#pragma once

extern "C" {
extern const char voxamel_script_host_world[];
extern const char voxamel_script_page_bridge[];
extern const char voxamel_script_file_drop[];  // body of an async function (argument: payload)
}

namespace voxamel {

// Name of the host's own script world and of the message handler registered in it.
inline constexpr const char* kHostScriptWorld = "voxamel-host";
inline constexpr const char* kHostMessageHandler = "voxamelHost";

}  // namespace voxamel
