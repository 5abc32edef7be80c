#pragma once

// The own folder of a place that holds mounts, for tarnbolt-contain where the
// caller may not take it (a user): a file system in user space, served on
// /dev/fuse, that shows one folder's own files and nothing of the mounts
// below it, read-only, for the kernel to overlay in the run.
//
// Once the run has a user namespace of its own, the caller's mounts are
// locked: the kernel overlays no folder that holds one, and binds none
// without what is mounted below it. A mount of this server holds nothing: the
// kernel overlays it as the root road overlays its copy of the place's own
// folder, and the helper puts each mount below the place back at its path.
//
// What it serves, from `root` (an O_PATH descriptor of the place's folder, in
// a mount namespace where no overlay stands on it):
// - each file, folder and link of the folder's own mount as it is: its
//   inode number, mode, owner, size, times, links, and its extended
//   attributes but the overlay's own ("user.overlay.", "trusted.overlay."),
//   which would steer the overlay standing on it; a file is read where it
//   lies, when it is read (nothing is copied, and a folder of any size can
//   be renamed or removed in the overlay);
// - a mount below it (a USB stick, an AppImage's, a FUSE mount) as an empty
//   folder (or file) with the attributes of the mount's root and an inode
//   number of its own: it never crosses into one, so no two file systems'
//   files are mixed up by their numbers, and the helper mounts over it;
// - FIFOs, sockets and devices as their kind only: the kernel makes a pipe
//   of its own for a FIFO opened here (never the outside one), and the mount
//   takes no devices.
// Every call that would write is refused (EROFS). It reads with the
// caller's own rights: a file the caller may not read fails to open.
//
// Plain POSIX and Linux calls only, as the helper.

namespace tarnbolt::contain {

// Serves the mount on `device` (an open /dev/fuse whose mount the caller
// makes, before or after) until the mount has gone (the device then reads
// ENODEV), or the kernel says it is destroyed. Takes ownership of both
// descriptors.
void serveOwnFolder(int device, int root);

} // namespace tarnbolt::contain
