return tbFramePart(this);
