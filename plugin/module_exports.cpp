// The module file's own translation unit: everything it exports lives in the ossivane library, linked
// in whole.
