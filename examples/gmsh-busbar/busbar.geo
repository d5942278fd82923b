// A bar of 10 cm with a 2 x 2 cm section through an air box of
// 10 x 6 x 6 cm. Made into pre_geom.msh with Debian's gmsh:
//   gmsh -3 -format msh41 busbar.geo -o pre_geom.msh
// Physical tags become material ids in the converted mesh: volume 1 the
// bar, volume 2 the air, surface 7 the bar's end face at x = 10 cm.
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 0.1, 0.06, 0.06};
Box(2) = {0, 0.02, 0.02, 0.1, 0.02, 0.02};
v() = BooleanFragments{ Volume{1}; Delete; }{ Volume{2}; Delete; };
Mesh.CharacteristicLengthMax = 0.01;
Mesh.CharacteristicLengthMin = 0.01;
bar() = Volume In BoundingBox{-1e-6, 0.02 - 1e-6, 0.02 - 1e-6, 0.1 + 1e-6, 0.04 + 1e-6, 0.04 + 1e-6};
air() = Volume{:};
air() -= bar();
end() = Surface In BoundingBox{0.1 - 1e-6, 0.02 - 1e-6, 0.02 - 1e-6, 0.1 + 1e-6, 0.04 + 1e-6, 0.04 + 1e-6};
Physical Volume(1) = {bar()};
Physical Volume(2) = {air()};
Physical Surface(7) = {end()};
