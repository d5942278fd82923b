// A quarter of a coaxial line: the dielectric a < r < b (a = 1 cm, b = 3 cm)
// in the x-y plane, 5 mm long in z, of hexahedra whose nodes lie on the
// circles. Made into pre_geom.msh with Debian's gmsh:
//   gmsh -3 -format msh41 coax.geo -o pre_geom.msh
// Physical tags: volume 1 the dielectric, surface 7 the inner conductor's
// face r = a, surface 8 the outer conductor's face r = b.
a = 0.01; b = 0.03; t = 0.005; nr = 8; nt = 32;
Point(1) = {0, 0, 0};
Point(2) = {a, 0, 0}; Point(3) = {b, 0, 0};
Point(4) = {0, b, 0}; Point(5) = {0, a, 0};
Line(1) = {2, 3}; Circle(2) = {3, 1, 4}; Line(3) = {4, 5}; Circle(4) = {5, 1, 2};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Transfinite Curve{1, 3} = nr + 1; Transfinite Curve{2, 4} = nt + 1;
Transfinite Surface{1}; Recombine Surface{1};
// out[0] the top, out[1] the volume, out[2..5] the sides swept from lines 1..4.
out[] = Extrude{0, 0, t}{ Surface{1}; Layers{1}; Recombine; };
Physical Volume(1) = {out[1]};
Physical Surface(7) = {out[5]};
Physical Surface(8) = {out[3]};
