// Window state controllers live in this layer.
